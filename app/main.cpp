// Ostrafin: program entry.
#include <cstdio>

int main(int argc, char** argv)
{
    std::printf("Ostrafin: noch keine Programmoberfläche gebaut.\n");
    return 0;
}
