/*
 * Supplies the program's entry point, which creates and runs VelquorWxApp.
 */
#include "ui/VelquorWxApp.h"

wxIMPLEMENT_APP(velquor::VelquorWxApp);
