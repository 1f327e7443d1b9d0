#include "engine/engineservices.h"

jcEngineModuleServices::~jcEngineModuleServices() = default;
