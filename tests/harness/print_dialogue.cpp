// Writes the dialogue the tests expect of the entries 3, 4, 100 and 25.5,
// for the scripts that check a built or packaged program against it.
#include "texts.hpp"

#include <iostream>

int main()
{
    std::cout << dialogue("7", "125.50");
    return std::cout.flush() ? 0 : 1;
}
