/*
 * Gives panel contents their neutral defaults and ties their lifetime to the engine's change
 * announcements, from constructor to destructor.
 */
#include "app/CPanelContentView.h"

#include "core/CEngine.h"

CPanelContentView::CPanelContentView()
{
    CEngine::sharedInstance()->addChangeListener(this);
}

CPanelContentView::~CPanelContentView()
{
    // Asks without creating, so a content destroyed after the engine does not bring up a new one.
    if (auto* engine = CEngine::getInstanceWithoutCreating())
        engine->removeChangeListener(this);
}

void CPanelContentView::save(juce::DynamicObject*)
{
}

bool CPanelContentView::load(juce::var)
{
    return true;
}

juce::StringArray CPanelContentView::getOptions()
{
    return {};
}

int CPanelContentView::getCurrentOptionIndex()
{
    return optionIndex;
}

void CPanelContentView::optionIndexChanged(int index)
{
    // Stored before update(), so that an override already reads the new index.
    optionIndex = index;
    update();
}

juce::String CPanelContentView::getViewType()
{
    return {};
}

void CPanelContentView::update()
{
}

void CPanelContentView::changeListenerCallback(CChangeBroadcaster*, const juce::String&)
{
}

void CPanelContentView::paint(juce::Graphics&)
{
}

void CPanelContentView::resized()
{
}
