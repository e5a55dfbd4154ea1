// mirol: renders the page-peel transition from the command line by hosting
// the effect module exactly as a video editor does. Each command lives in
// tools/commands/; this lists them and runs the one asked for.
#include <cstdio>
#include <new>

#include "commands/command.h"

int main(int argc, char** argv) {
  Commands commands;
  AddRenderCommand(commands);
  AddSheetCommand(commands);
  AddInfoCommand(commands);
  AddDemoCommand(commands);
  AddJoinCommand(commands);
  // Memory running out is a failure like any other; what the run wrote has
  // been taken back by the time the exception arrives here.
  try {
    return commands.Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("mirol: out of memory\n", stderr);
    return kFailure;
  }
}
