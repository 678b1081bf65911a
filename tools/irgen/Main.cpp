/*
 * Takes one output folder, resolved against the working directory, and exits 0 on success, 1 on
 * failure, 2 on wrong usage.
 */
#include "IRGenerator.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: zorv_irgen <output folder>\n";
        return 2;
    }

    juce::String error;
    if (! zorv::irgen::writeAllImpulses (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]), error))
    {
        std::cerr << "zorv_irgen: " << error << "\n";
        return 1;
    }
    return 0;
}
