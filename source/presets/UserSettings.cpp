#include "UserSettings.h"

UserSettings::~UserSettings() { save(); }
void UserSettings::read() {}
bool UserSettings::save() { return false; }
