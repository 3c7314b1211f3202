#include "serial/PortEvent.h"

// TPortEvent is a template: everything is in the header.
