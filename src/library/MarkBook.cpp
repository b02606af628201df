#include "library/MarkBook.h"

MarkBook::MarkBook() = default;
MarkBook::~MarkBook() = default;
