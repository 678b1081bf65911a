/*
 * Command-line entry: resolves its one argument against the working directory and passes it to
 * writeAllContent, exiting with 0 on success, 1 on failure and 2 on wrong usage.
 */
#include "ContentGenerator.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: zorv_contentgen <output folder>\n";
        return 2;
    }

    juce::String error;
    if (! zorv::content::writeAllContent (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]), error))
    {
        std::cerr << "zorv_contentgen: " << error << "\n";
        return 1;
    }
    return 0;
}
