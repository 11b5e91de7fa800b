/*
 * Passes the command line to the bootstrap and returns its result as the exit status.
 */
#include "bootstrap/bootstrap.hpp"

int main(int argc, char** argv) { return orvalin::bootstrap::principal(argc, argv); }
