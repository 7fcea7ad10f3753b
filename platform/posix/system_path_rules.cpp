#include "path_names.h"

const TPathRules& SystemPathRules = PosixPathRules;
const char PathDelim = '/';
