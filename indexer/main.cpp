#include "indexer/command_line.h"

int main(int argc, char** argv) { return vridx_main(argc, argv); }
