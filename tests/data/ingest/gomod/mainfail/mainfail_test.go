package mainfail

import (
	"fmt"
	"os"
	"testing"
)

func TestMain(m *testing.M) {
	code := m.Run()
	if code == 0 {
		fmt.Println("leak check: 1 goroutine left running")
		code = 1
	}
	os.Exit(code)
}

func TestOne(t *testing.T) {
	if One() != 1 {
		t.Fatal("one")
	}
}
