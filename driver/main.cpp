#include "driver/driver.h"

int main(int argc, char** argv) { return vorenza_main(argc, argv); }
