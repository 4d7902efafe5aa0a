// Text operations (implementation pending).
#include "base/text_ops.h"
