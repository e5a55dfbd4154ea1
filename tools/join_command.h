// mirol join: argv from the command's name on.
#pragma once

int JoinCommand(int argc, char** argv, int defaultJobs);
