// A program that uses the C++ runtime (operator new).  Built with the link
// rule of pairscore, it must fail to link: that rule names no C++ runtime.
int* volatile kept;

int main()
{
    kept = new int(1);
    return *kept - 1;
}
