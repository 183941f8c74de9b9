package calc

import (
	"fmt"
	"testing"
)

func TestAdd(t *testing.T) {
	t.Log("adding")
	if Add(2, 3) != 5 {
		t.Fatal("bad sum")
	}
}

func TestSub(t *testing.T) {
	t.Log("before the check")
	if got := Sub(5, 3); got != 2 {
		t.Errorf("Sub(5, 3) = %d, want 2", got)
	}
	t.Log("after the failure")
	fmt.Println("printed to stdout")
	fmt.Println("bytes \xff\xfe not UTF-8")
}

func TestSkipped(t *testing.T) {
	t.Skip("not on this platform")
}

func TestNested(t *testing.T) {
	t.Run("level1", func(t *testing.T) {
		t.Run("ok", func(t *testing.T) {})
		t.Run("bad case", func(t *testing.T) {
			t.Error("deep failure")
		})
	})
	t.Run("other", func(t *testing.T) {
		t.Log("fine")
	})
}

func TestParallel(t *testing.T) {
	for _, name := range []string{"a", "b", "c"} {
		name := name
		t.Run(name, func(t *testing.T) {
			t.Parallel()
			t.Logf("running %s", name)
			if name == "b" {
				t.Errorf("parallel %s failed", name)
			}
		})
	}
}
