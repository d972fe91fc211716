#include "tovrin/core/Parameter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <thread>

namespace tovrin
{

namespace
{

// Digits beyond this carry no information for a double and would only make
// the buffer unbounded.
constexpr unsigned int maxFormattedDigits = 100;

bool isAsciiAlphanumeric (unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

Parameter::ObserverWalk::ObserverWalk (const Parameter& walked) : parameter (walked), slot (nullptr)
{
    // Counted before the list pointer is read; the editor swaps the pointer
    // before it reads the count. Both sequentially consistent, so an editor
    // that swapped after this walk read the old list always sees it counted.
    parameter.activeWalks.fetch_add (1, std::memory_order_seq_cst);
    slot = parameter.enterWalk();
}

Parameter::ObserverWalk::~ObserverWalk()
{
    if (slot != nullptr && --slot->depth == 0)
        slot->thread.store (std::thread::id(), std::memory_order_release);
    parameter.activeWalks.fetch_sub (1, std::memory_order_release);
}

Parameter::Parameter (const std::string& name, double minValue, double maxValue, double defaultValue)
    : parameterName (name),
      minimum (minValue),
      maximum (maxValue),
      defaultNumber (defaultValue),
      storedValue (defaultValue),
      observers (new ObserverList())
{
}

Parameter::~Parameter()
{
    delete observers.load (std::memory_order_acquire);
}

double Parameter::getValue() const
{
    return storedValue.load (std::memory_order_relaxed);
}

void Parameter::setValue (double newValue)
{
    const double old = storedValue.load (std::memory_order_relaxed);
    // `!(a == b)` rather than `a != b` reads as intended: NaN is never equal.
    if (! (old == newValue))
    {
        storedValue.store (newValue, std::memory_order_relaxed);
        notifyObservers();
    }
}

double Parameter::getMinValue() const
{
    return minimum;
}
double Parameter::getMaxValue() const
{
    return maximum;
}
double Parameter::getDefaultValue() const
{
    return defaultNumber;
}

unsigned int Parameter::getDisplayPrecision() const
{
    return displayPrecision.load (std::memory_order_relaxed);
}

void Parameter::setDisplayPrecision (unsigned int digits)
{
    displayPrecision.store (digits, std::memory_order_relaxed);
}

std::string Parameter::getUnit() const
{
    std::lock_guard<std::mutex> lock (unitMutex);
    return unitText;
}

void Parameter::setUnit (const std::string& newUnit)
{
    std::lock_guard<std::mutex> lock (unitMutex);
    unitText = newUnit;
}

void Parameter::addObserver (ParameterObserver* observer)
{
    editObservers ([observer] (ObserverList& list) { list.push_back (observer); });
}

void Parameter::removeObserver (ParameterObserver* observer)
{
    editObservers ([observer] (ObserverList& list)
                   { list.erase (std::remove (list.begin(), list.end(), observer), list.end()); });
}

ParameterObserver* Parameter::getObserver (size_t index) const
{
    ObserverWalk walk (*this);
    const ObserverList& list = *observers.load (std::memory_order_seq_cst);
    return index < list.size() ? list[index] : nullptr;
}

size_t Parameter::getNumObservers() const
{
    ObserverWalk walk (*this);
    return observers.load (std::memory_order_seq_cst)->size();
}

double Parameter::toScaledValue (double) const
{
    return 0.0;
}

std::string Parameter::getDisplayTextForScaledValue (double) const
{
    return getDisplayText();
}

std::optional<double> Parameter::valueForName (const std::string&) const
{
    return std::nullopt;
}

void Parameter::notifyObservers() const {}

// Copy on write: build the edited list, publish it, wait until no walk that
// may hold the old list (or be inside a removed observer) runs, free the old.
template <typename Edit>
void Parameter::editObservers (Edit edit)
{
    std::unique_ptr<const ObserverList> old;
    {
        // Only the publication is serialised: a callback that reads the
        // parameter or edits observers itself never waits on this mutex
        // for long.
        std::lock_guard<std::mutex> lock (editMutex);
        auto edited = std::make_unique<ObserverList> (*observers.load (std::memory_order_relaxed));
        edit (*edited);
        old.reset (observers.exchange (edited.release(), std::memory_order_seq_cst));
    }
    waitForOtherWalks();
}

void Parameter::waitForOtherWalks() const
{
    // This thread's own walks of this parameter are suspended in a callback
    // and re-read the list at every step, so they need not end first.
    const int own = walksOnThisThread();
    while (activeWalks.load (std::memory_order_seq_cst) > own)
        std::this_thread::yield();
}

int Parameter::walksOnThisThread() const
{
    const auto self = std::this_thread::get_id();
    for (const WalkerSlot& slot : walkers)
        if (slot.thread.load (std::memory_order_acquire) == self)
            return slot.depth;
    return 0;
}

WalkerSlot* Parameter::enterWalk() const
{
    const auto self = std::this_thread::get_id();
    // Only this thread ever puts its own id in a slot, so a nested walk finds
    // the slot its outer walk took.
    for (WalkerSlot& slot : walkers)
    {
        if (slot.thread.load (std::memory_order_acquire) == self)
        {
            ++slot.depth;
            return &slot;
        }
    }
    for (WalkerSlot& slot : walkers)
    {
        auto free = std::thread::id();
        if (slot.thread.compare_exchange_strong (free, self, std::memory_order_acq_rel))
        {
            slot.depth = 1;
            return &slot;
        }
    }
    return nullptr;
}

std::string Parameter::makeSafeName (const std::string& text)
{
    std::string safe;
    std::copy_if (text.begin(), text.end(), std::back_inserter (safe),
                  [] (char c) { return isAsciiAlphanumeric (static_cast<unsigned char> (c)); });
    return safe;
}

std::string Parameter::formatFixed (double number, unsigned int digits)
{
    // Widest case: 309 integer digits of 1e308, sign, point and the decimals.
    char buffer[320 + maxFormattedDigits];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), number, std::chars_format::fixed,
                                       static_cast<int> (std::min (digits, maxFormattedDigits)));
    std::string text (buffer, result.ptr);

    // A value that rounds to zero reads "0.0", whichever side it came from
    // (a host's float round trip leaves -1e-7).
    if (text.size() > 1 && text[0] == '-' && text.find_first_not_of ("0.", 1) == std::string::npos)
        text.erase (0, 1);

    return text;
}

} // namespace tovrin
