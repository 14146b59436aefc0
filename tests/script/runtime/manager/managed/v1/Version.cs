namespace GameTests
{
    public static class Version
    {
        public static int Get() { return 1; }
    }
}
