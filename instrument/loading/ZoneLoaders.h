#pragma once

#include "instrument/loading/SampleLoader.h"
#include "instrument/zones/ZoneMap.h"

#include <array>
#include <memory>

/** A SampleLoader for each zone an instrument may hold, so that zones load
    side by side, each under a loader's rules (superseding, settling, the
    report and the install), and a zone that fails or stalls holds up none
    of the others. A loader starts its thread at its first request: an
    instrument of one zone runs one loader, as a single sample always has.

    The client hears each loader's calls with the zone they are for. The
    rebuilds of the voices' sound for a new rate are the whole instrument's
    and run on the first zone's loader, between its loads. */
class ZoneLoaders
{
public:
    class Client
    {
    public:
        virtual ~Client() = default;

        virtual void loadFinished (int zone, const SampleLoader::Request& request, SampleAnalyzer::Result& result) = 0;
        virtual void rebuildSound() = 0;
        virtual void freeRetiredSounds() = 0;
        virtual SampleLoader::Request settledRequest (int zone) = 0;
    };

    explicit ZoneLoaders (Client& client);

    /** Zones 0 to ZoneMap::maxZones - 1. */
    SampleLoader& operator[] (int zone) noexcept { return *loaders[(size_t) zone]; }
    const SampleLoader& operator[] (int zone) const noexcept { return *loaders[(size_t) zone]; }

    /** Stops every loader (SampleLoader::stop). */
    void stop();

    void requestRebuild() { loaders[0]->requestRebuild(); }

    /** Waits until every loader is idle; false if timeoutMs (-1: no limit)
        ran out first, counted once for them all. */
    bool waitUntilIdle (int timeoutMs = -1);

    bool isBusy() const;

    /** Ends the settling of every change that waits (SampleLoader::settleNow):
        true if one did. */
    bool settleNow();

private:
    /** Hands one loader's calls on with its zone. */
    class ZoneClient : public SampleLoader::Client
    {
    public:
        ZoneClient (ZoneLoaders::Client& owner, int zoneIndex) : client (owner), zone (zoneIndex) {}

        void loadFinished (const SampleLoader::Request& request, SampleAnalyzer::Result& result) override
        {
            client.loadFinished (zone, request, result);
        }
        void rebuildSound() override { client.rebuildSound(); }
        void freeRetiredSounds() override { client.freeRetiredSounds(); }
        SampleLoader::Request settledRequest() override { return client.settledRequest (zone); }

    private:
        ZoneLoaders::Client& client;
        const int zone;
    };

    std::array<std::unique_ptr<ZoneClient>, ZoneMap::maxZones> clients;
    std::array<std::unique_ptr<SampleLoader>, ZoneMap::maxZones> loaders;
};
