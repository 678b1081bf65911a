/*
 * Command-line front end that turns two folder arguments and two optional counts into options,
 * runs the generator once and reports the outcome as exit code 0, 1 for a failed generation or 2
 * for wrong usage.
 */
#include "DemoPack.h"

#include <iostream>

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    zorv::demopack::Options options;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        // The ++i consumes the value, so it is not taken for a folder. Zero, negative or
        // non-numeric counts become 1.
        if (args[i] == "--parts" && i + 1 < args.size())
            options.numParts = juce::jmax (1, args[++i].getIntValue());
        else if (args[i] == "--threads" && i + 1 < args.size())
            options.numThreads = juce::jmax (1, args[++i].getIntValue());
        else
            positional.add (args[i]);
    }

    if (positional.size() != 2)
    {
        std::cerr << "usage: zorv_demopack <pack folder> <resources folder> [--parts N] [--threads N]\n";
        return 2;
    }

    options.packFolder = cwd.getChildFile (positional[0]);
    options.resourcesFolder = cwd.getChildFile (positional[1]);

    juce::String error;
    if (! zorv::demopack::generate (options, error))
    {
        std::cerr << "zorv_demopack: " << error << "\n";
        return 1;
    }
    return 0;
}
