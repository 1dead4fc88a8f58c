#include <cstdio>

#include "cli/Cli.h"

int main(int argc, char** argv) { return vestra::cli::Run(argc, argv, stdout, stderr); }
