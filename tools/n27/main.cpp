// n27: the stand-in host program.
#include "n27/cli.h"

int main(int argc, char** argv) { return n27::Main(argc, argv); }
