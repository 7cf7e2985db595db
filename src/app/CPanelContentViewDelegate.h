#pragma once

/** What a panel content asks of the frame that shows it (`CPanelView`). Message thread only. */
class CPanelContentViewDelegate
{
public:
    virtual ~CPanelContentViewDelegate() = default;
    /** The content's list of options changed: the frame reloads it and keeps what it can of the
        selection; the content hears the final index through optionIndexChanged, later. */
    virtual void updateOptions() = 0;
    /** Shows the option at `index` (ignored when out of range); the content hears it later. */
    virtual void setCurrentOptionIndex(int index) = 0;
};
