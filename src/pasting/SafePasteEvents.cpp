#include "pasting/SafePasteEvents.h"
