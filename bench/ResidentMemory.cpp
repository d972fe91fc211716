#include "ResidentMemory.h"

#include <fstream>
#include <string>

namespace
{
    /** A line of /proc/self/status in bytes ("VmHWM:", "VmRSS:"); 0 if
        there is none. */
    std::size_t statusBytes (const std::string& key)
    {
        std::ifstream status ("/proc/self/status");

        for (std::string line; std::getline (status, line);)
            if (line.compare (0, key.size(), key) == 0)
                return std::stoull (line.substr (key.size())) * 1024;

        return 0;
    }
}

void ResidentMemory::resetPeak()
{
    // Linux sets the peak back to the resident size when told "5".
    std::ofstream ("/proc/self/clear_refs") << "5";
}

std::size_t ResidentMemory::peakBytes()
{
    return statusBytes ("VmHWM:");
}

std::size_t ResidentMemory::currentBytes()
{
    return statusBytes ("VmRSS:");
}
