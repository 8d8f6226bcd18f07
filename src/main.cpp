#include "shell/run.hpp"

int main() {
  scrivan::shell::run();
}
