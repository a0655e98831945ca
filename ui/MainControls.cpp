/*
 * Defines the one shared Controls object, whose pointers start null.
 */
#include "ui/MainControls.h"

MainControls Controls;
