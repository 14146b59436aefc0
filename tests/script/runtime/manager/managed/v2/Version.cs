namespace GameTests
{
    public static class Version
    {
        public static int Get() { return 2; }
        public static int Added() { return 22; }
    }
}
