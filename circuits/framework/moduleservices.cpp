#include "circuits/framework/moduleservices.h"

jcModuleServices::~jcModuleServices() = default;
