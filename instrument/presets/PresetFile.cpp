#include "instrument/presets/PresetFile.h"

#include "instrument/presets/UserPresets.h"

#include <system_error>
#include <thread>

namespace
{
/** Runs work on a thread of its own and hands its answer to done on the
    message thread; without a thread, runs it here. */
template <typename Answer>
void offMessageThread (std::function<Answer()> work, std::function<void (Answer)> done)
{
    try
    {
        std::thread ([work, done]
        {
            auto answer = work();
            juce::MessageManager::callAsync ([done, answer] { done (answer); });
        }).detach();
    }
    catch (const std::system_error&)
    {
        done (work());
    }
}
} // namespace

PresetFile::ReadResult PresetFile::read (const juce::File& file)
{
    ReadResult result;

    if (! file.existsAsFile())
        result.failure = "The preset " + file.getFileName() + " is not there";
    else if (file.getSize() > maximumBytes)
        result.failure = "The preset " + file.getFileName() + " is too large";
    else if (! file.loadFileAsData (result.bytes))
        result.failure = "The preset " + file.getFileName() + " cannot be read";
    // A file that grew while it was read is still bounded.
    else if ((juce::int64) result.bytes.getSize() > maximumBytes)
        result.failure = "The preset " + file.getFileName() + " is too large";

    if (result.failure.isNotEmpty())
        result.bytes.reset();

    return result;
}

juce::String PresetFile::write (const juce::File& file, const juce::MemoryBlock& bytes)
{
    if (! file.getParentDirectory().createDirectory())
        return "The folder " + file.getParentDirectory().getFullPathName() + " cannot be made";

    const juce::TemporaryFile temporary (file);

    if (! temporary.getFile().replaceWithData (bytes.getData(), bytes.getSize()) || ! temporary.overwriteTargetFileWithTemporary())
        return "The preset " + file.getFileName() + " cannot be written";

    return {};
}

void PresetFile::readInBackground (const juce::File& file, std::function<void (ReadResult)> done)
{
    offMessageThread<ReadResult> ([file] { return read (file); }, std::move (done));
}

void PresetFile::writeInBackground (const juce::File& file, juce::MemoryBlock bytes, std::function<void (juce::String)> done)
{
    offMessageThread<juce::String> ([file, bytes] { return write (file, bytes); }, std::move (done));
}

void PresetFile::listInBackground (std::function<void (juce::Array<juce::File>)> done)
{
    // Found here: a host or a test may change the environment meanwhile.
    const auto folder = UserPresets::folder();
    offMessageThread<juce::Array<juce::File>> ([folder] { return UserPresets::list (folder); }, std::move (done));
}
