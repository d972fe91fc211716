#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tovrin
{

class ParameterObserver;

// A typed, observable setting. The raw value is in the parameter's own unit;
// the scaled value (0 to 1) is what hosts and knobs see.
//
// Thread safety: the numeric value is an atomic double, so any thread may
// read it while the applying thread writes it. The observer list is an
// immutable vector published through an atomic pointer: walks never lock,
// and add/removeObserver wait until no walk that may still use the old list
// (or call a removed observer) is running before they return.
// One thread's walks of one parameter's observers.
struct WalkerSlot
{
    std::atomic<std::thread::id> thread{};
    int depth = 0; // touched only by the thread that holds the slot
};

class Parameter
{
public:
    Parameter (const std::string& name, double minValue, double maxValue, double defaultValue);
    virtual ~Parameter();

    Parameter (const Parameter&) = delete;
    Parameter& operator= (const Parameter&) = delete;

    const std::string& getName() const { return parameterName; }

    virtual std::string getDisplayText() const = 0;
    virtual double getScaledValue() const = 0;
    virtual double getValue() const;
    // Stores the value and calls notifyObservers when it differs from the
    // stored one (NaN counts as different). No clamping here: the numeric
    // kinds keep their values within their ranges themselves.
    virtual void setValue (double newValue);
    virtual void setScaledValue (double scaled) = 0;

    // The scaled value that a raw value would have, and the display text the
    // parameter would show at a scaled value, both without changing it: hosts
    // ask for the default and label automation with these. The base class
    // knows no scaling (0) and shows the current text.
    virtual double toScaledValue (double value) const;
    virtual std::string getDisplayTextForScaledValue (double scaled) const;
    // The value a name stands for that the parameter reads besides numbers
    // (a pitch may know notes), not clamped; none for any other text. The
    // base class knows no names.
    virtual std::optional<double> valueForName (const std::string& text) const;
    virtual double getMinValue() const;
    virtual double getMaxValue() const;
    virtual double getDefaultValue() const;
    virtual unsigned int getDisplayPrecision() const;
    virtual void setDisplayPrecision (unsigned int digits);
    virtual std::string getUnit() const;
    virtual void setUnit (const std::string& newUnit);

    // Observers are not owned. removeObserver returns only once no thread
    // can call the removed observer any more, so it may be destroyed right
    // after. Both may be called from inside an observer callback.
    virtual void addObserver (ParameterObserver* observer);
    virtual ParameterObserver* getObserver (size_t index) const;
    virtual size_t getNumObservers() const;
    virtual void removeObserver (ParameterObserver* observer);
    // Hook called after a change; observers are told by the parameter set.
    virtual void notifyObservers() const;

    // Keeps only the ASCII letters and digits of a name, in order.
    static std::string makeSafeName (const std::string& text);

    // Marks the calling thread as walking this parameter's observers for the
    // lifetime of the object: a concurrent add/removeObserver waits for it to
    // end, so an observer seen during the walk stays valid. Never blocks.
    class ObserverWalk
    {
    public:
        explicit ObserverWalk (const Parameter& walked);
        ~ObserverWalk();
        ObserverWalk (const ObserverWalk&) = delete;
        ObserverWalk& operator= (const ObserverWalk&) = delete;

    private:
        friend class Parameter;
        const Parameter& parameter;
        WalkerSlot* slot;
    };

protected:
    // Fixed-point text with `digits` decimals, a point as separator and no
    // grouping, independent of the C locale.
    static std::string formatFixed (double number, unsigned int digits);

private:
    using ObserverList = std::vector<ParameterObserver*>;

    template <typename Edit>
    void editObservers (Edit edit);
    void waitForOtherWalks() const;
    int walksOnThisThread() const;
    WalkerSlot* enterWalk() const;

    const std::string parameterName;
    std::string unitText;
    const double minimum;
    const double maximum;
    const double defaultNumber;
    std::atomic<double> storedValue;
    std::atomic<unsigned int> displayPrecision{ 1 };

    std::atomic<const ObserverList*> observers;
    mutable std::atomic<int> activeWalks{ 0 };
    // The threads walking this parameter's observers now, each with how deep
    // its walks are nested. Kept here rather than in thread-local storage:
    // a plug-in's first touch of a thread_local may allocate, and the audio
    // thread walks too. More walking threads than slots still walk safely;
    // only an edit from inside their callbacks would wait for itself.
    static constexpr size_t maxWalkingThreads = 8;
    mutable std::array<WalkerSlot, maxWalkingThreads> walkers;
    std::mutex editMutex; // serialises publications of the observer list
    mutable std::mutex unitMutex;
};

} // namespace tovrin
