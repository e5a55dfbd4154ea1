// mirol: renders the page-peel transition from the command line by hosting
// the effect module exactly as a video editor does. Each command lives in
// tools/commands/; this lists them and runs the one asked for.
#include "commands/command.h"

int main(int argc, char** argv) {
  Commands commands;
  AddRenderCommand(commands);
  AddSheetCommand(commands);
  AddInfoCommand(commands);
  AddDemoCommand(commands);
  return commands.Run(argc, argv);
}
