// TEMPORARY placeholder so the menu links until the settings screens are merged in; it
// returns at once. Delete this file when the real screen arrives.
void Settings() {}
