// doorhost: runs a door file on this terminal or on standard input and output.
#include "host/run.h"

int main(int argc, char** argv) { return run_host(argc, argv); }
