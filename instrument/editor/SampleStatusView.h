#pragma once

/** An editor that shows whether the last analysis produced partials (the
    instrument's LED). The processor tells the open editor after every load,
    on the message thread. */
class SampleStatusView
{
public:
    virtual ~SampleStatusView() = default;
    virtual void showSampleLoaded (bool loaded) = 0;
};
