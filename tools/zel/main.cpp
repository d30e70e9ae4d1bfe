// zel: pack, inspect, verify and pre-build program databases.
#include "commands.h"

int main(int argc, char **argv) { return zel::tool::run_zel(argc, argv); }
