// The yardstick of the start-up bench: a C++ program linked to the standard
// library alone, which writes one line and waits for the end of its input.
#include <iostream>
#include <string>

int main() {
  std::cout << "{\"type\":\"handshake\"}" << std::endl;
  std::string ligne;
  while (std::getline(std::cin, ligne)) {
  }
  return 0;
}
