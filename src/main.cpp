/*
 * Hands control to the application and exits with 0 once it returns.
 */
#include "app/run.hpp"

int main() {
  scrivan::app::run();
}
