#include "plugin/dialog.h"

// Interim: no dialog yet; behaves as a dialog that could not be created.
int run_settings_dialog(void*, void*, DenoiseState*) { return -1; }
