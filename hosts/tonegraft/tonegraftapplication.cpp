#include "hosts/tonegraft/tonegraftapplication.h"

tonegraftApp::tonegraftApp() : theApp (productPrefixText) {}
