// Entry point of the link checks: each links one layer's library whole, with
// only the layers below it, and is never run.
int main()
{
    return 0;
}
