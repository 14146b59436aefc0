// An assembly the member fixtures reference but that is never beside them.
namespace Absent
{
    public class Thing {}
}
