// tallvane-match: the command line.
#include "app/match_tool.h"

int main(int argc, char** argv) { return tv::app::matchToolMain(argc, argv); }
