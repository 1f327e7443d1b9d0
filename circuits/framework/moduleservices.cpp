/*
 * Gives the four service interfaces their out-of-line virtual destructors.
 */
#include "circuits/framework/moduleservices.h"

jcModuleServices::~jcModuleServices() = default;
jcEngineServices::~jcEngineServices() = default;
jcEditorServices::~jcEditorServices() = default;
jcModuleGuiServices::~jcModuleGuiServices() = default;
