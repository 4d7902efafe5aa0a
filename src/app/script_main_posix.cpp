// tallvane-script: the scripted driver's command line.
#include "app/script_driver.h"

int main(int argc, char** argv) { return tv::app::scriptMain(argc, argv); }
