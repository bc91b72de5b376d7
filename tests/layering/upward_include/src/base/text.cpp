#include "base/text.hpp"
#include <cli/commands.hpp>
#include "base/../cli/commands.hpp"
