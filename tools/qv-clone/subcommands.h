#pragma once

#include <string>
#include <vector>

// Each subcommand takes the arguments after its name and answers the exit
// code: 0 done, 1 the input was refused, 2 a usage error.
namespace qvclone {
int info(const std::vector<std::string>& args);
int render(const std::vector<std::string>& args);
}
