// kelmaris-ports: shows the machine's serial devices and names one of them
// COM1 to COM9 for the robot console.

#include "tools/kelmaris-ports/PortsCommand.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return kelmarisports::PortsCommand().Run(arguments, std::cout, std::cerr);
}
