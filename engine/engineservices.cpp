#include "engine/engineservices.h"

jcEngineServices::~jcEngineServices() = default;
