// The KelvaDMX executable: JUCE's application start over the console's application object.
#include "app/CApplication.h"

START_JUCE_APPLICATION(CApplication)
