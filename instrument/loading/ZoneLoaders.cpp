/*
 * Keeps one loader per zone, each answering through an adapter that adds the zone's number, and
 * turns calls for the whole instrument into loops over them.
 */
#include "instrument/loading/ZoneLoaders.h"

#include <algorithm>
#include <chrono>

ZoneLoaders::ZoneLoaders (Client& client)
{
    for (size_t i = 0; i < loaders.size(); ++i)
    {
        // The client comes first, as its loader is built on it; declared before the loaders, the
        // clients are also destroyed after them.
        clients[i] = std::make_unique<ZoneClient> (client, (int) i);
        loaders[i] = std::make_unique<SampleLoader> (*clients[i]);
    }
}

void ZoneLoaders::stop()
{
    // Every job is cancelled first, so that the loaders stop side by side
    // rather than each after the last.
    for (auto& loader : loaders)
        loader->cancel();

    for (auto& loader : loaders)
        loader->stop();
}

bool ZoneLoaders::waitUntilIdle (int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (std::max (0, timeoutMs));

    for (auto& loader : loaders)
    {
        if (timeoutMs < 0)
        {
            loader->waitUntilIdle();
            continue;
        }

        // What is left of the shared limit: of 500 ms, a first loader that takes 300 leaves the
        // second 200.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());

        if (! loader->waitUntilIdle ((int) std::max<std::chrono::milliseconds::rep> (0, left.count())))
            return false;
    }

    return true;
}

bool ZoneLoaders::isBusy() const
{
    return std::any_of (loaders.begin(), loaders.end(), [] (const auto& loader) { return loader->isBusy(); });
}

bool ZoneLoaders::settleNow()
{
    bool settled = false;

    // The call stands left of ||, so that a true from one loader does not skip the rest.
    for (auto& loader : loaders)
        settled = loader->settleNow() || settled;

    return settled;
}
